#include "markdown/markdown.h"
