// A broken registrar plugin for the loader's refusals: it exports the version function only.
#include "fiscal/FiscalPluginApi.h"

extern "C" KASSA_FPRN_EXPORT uint32_t kassa_fprn_api_version(void)
{
    return KASSA_STUB_API_VERSION;
}
