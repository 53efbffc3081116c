#include "driver/program.h"
