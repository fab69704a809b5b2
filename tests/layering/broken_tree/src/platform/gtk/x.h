#include <gtk/gtk.h>
#include "core/a.h"
