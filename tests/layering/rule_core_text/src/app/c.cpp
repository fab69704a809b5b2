#include "core/text/a.h"
