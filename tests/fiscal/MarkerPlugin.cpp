// A plugin that leaves a mark as soon as it is loaded, before any of its functions is called:
// a library refused by the loader must never get that far.
#include "fiscal/FiscalPluginApi.h"

#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void markLoaded()
{
    if (const char *mark = std::getenv("KASSA_TEST_PLUGIN_MARK"))
        if (std::FILE *f = std::fopen(mark, "w"))
            std::fclose(f);
}

} // namespace

extern "C" KASSA_FPRN_EXPORT uint32_t kassa_fprn_api_version(void)
{
    return KASSA_FPRN_API_VERSION;
}
