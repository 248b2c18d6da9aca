// The HTML-to-Markdown converter (placeholder until the converter lands).
#pragma once
