// The HTTP client (placeholder until the client lands).
#pragma once
