// A fault the layers check must find: the program using the reference code.
#include "reference/reference.h"
