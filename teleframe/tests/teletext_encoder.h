// The tests encode teletext with the generator's encoder.
#ifndef TELEFRAME_TESTS_TELETEXT_ENCODER_H
#define TELEFRAME_TESTS_TELETEXT_ENCODER_H

#include "tsgen/teletext.h"

namespace teletext_test {
using namespace tsgen::teletext;
}

#endif
