#include "xml/xml_reader.h"
