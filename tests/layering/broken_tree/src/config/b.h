#include <vector>
#include <gtk/gtk.h>
#include "platform/window.h"
#include "platform/gtk/x.h"
