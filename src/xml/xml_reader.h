// The XML pull reader (placeholder until the reader lands).
#pragma once
