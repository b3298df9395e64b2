// The 3x3 maximum filter on Pel workers: the bytes do not depend on the worker count or on the form
// (in place, out of place), and an in-place call stays within the size query however many workers
// the Pel has.
#include <gtest/gtest.h>

#include "filter3x3_pel_fixture.h"
#include "imageproc/filtermax3x3.h"

namespace {

using namespace f3_test;

TEST(FilterMax3x3Pel, SameBytesWithoutPelAndOnOneOrFourWorkersInEitherForm) {
  checkSameBytesOnAnyWorkers(kvx_qnl_ImageProc2_filterMax3x3);
}

TEST(FilterMax3x3Pel, MoreWorkersThanProcessorsStayWithinTheSizeQuery) {
  checkMoreWorkersThanProcessors(kvx_qnl_ImageProc2_filterMax3x3);
}

}  // namespace
