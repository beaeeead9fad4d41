#include "textures/host_patches.h"
