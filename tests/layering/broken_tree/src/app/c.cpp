#include "core/a.h"
#include "app/c.h"
#include "extra/e.h"
