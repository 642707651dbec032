#include "runtime/Timer.h"
