// A fault the layers check must find: the format library reading a file.
#include "io/io.h"
