#pragma once
#include "protocol/Decoder.h"
