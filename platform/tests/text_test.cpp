// placeholder
#include "fixture.hpp"
