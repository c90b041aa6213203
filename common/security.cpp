// Default security attributes of the named objects the system shares between processes.
#include "state.h"

namespace commonlib
{

// Machine-wide objects of the platform layer are open to every user, which is what the
// descriptor records: revision 1, an access list present but empty.
void initialiseSecurityAttributes()
{
    g_state.descriptor = TevComSecurityDescriptor{1, 1, 0, 0, nullptr};
    g_state.attributes = TevComSecurityAttributes{sizeof(TevComSecurityAttributes), &g_state.descriptor, 0};
}

} // namespace commonlib

extern "C" TevComSecurityAttributes* TevComGetDefSecurityAttributes(TevComSecurityAttributes* out)
{
    if (out != nullptr)
        *out = commonlib::g_state.attributes;
    return &commonlib::g_state.attributes;
}
