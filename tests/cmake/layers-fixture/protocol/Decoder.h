#pragma once
#include "unit/Fact.h"
#include <unit/Fact.h>
#include <vector>
