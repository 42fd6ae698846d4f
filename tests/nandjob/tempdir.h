// The shared temporary directory of the tests.
#pragma once

#include "common/tempdir.h"
