#include "ProductInfo.h"
