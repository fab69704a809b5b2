#pragma once
#include "core/text/b.h"
#include "core/app_error.h"
#include "core/json/json.h"
