#include "support/tree_double.h"
