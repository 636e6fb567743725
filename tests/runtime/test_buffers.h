#include "device_array.h"
