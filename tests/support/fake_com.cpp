#include "fake_com.h"
