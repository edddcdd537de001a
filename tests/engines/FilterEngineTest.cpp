#include "FilterTestSupport.h"
#include "engines/FilterEngine.h"
#include <gtest/gtest.h>
