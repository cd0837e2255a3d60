// The whole input is an HVA file; its report is printed into a sink.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "hva_report.h"

FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    hvadump::printHvaReport(data, size, fuzzing::reportSink());
    return 0;
}
