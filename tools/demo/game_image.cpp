#include "game_image.h"
