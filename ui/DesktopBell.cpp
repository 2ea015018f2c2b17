/*
 * Plays the desktop's bell sound through a single libcanberra context, created at the first call
 * and kept for the rest of the process.
 */
#include "DesktopBell.h"

#include <canberra.h>

#include <memory>

namespace korvan {

namespace {

struct ContextDeleter {
    void operator()(ca_context *c) const { ca_context_destroy(c); }
};
using Context = std::unique_ptr<ca_context, ContextDeleter>;

Context openContext()
{
    ca_context *c = nullptr;
    if (ca_context_create(&c) != CA_SUCCESS)
        return nullptr;
    // From here the context owns c, so an open that fails below still destroys it.
    Context context(c);
    ca_context_change_props(c, CA_PROP_APPLICATION_NAME, "KORVAN", CA_PROP_APPLICATION_ID, "org.example.korvan",
                            CA_PROP_APPLICATION_ICON_NAME, "org.example.korvan", nullptr);
    if (ca_context_open(c) != CA_SUCCESS)
        return nullptr;
    return context;
}

} // namespace

bool ringDesktopBell()
{
    // A function-local static is set up once. A context that failed to open stays null, and every
    // later ring returns false without trying again.
    static const Context context = openContext();
    if (!context)
        return false;
    return ca_context_play(context.get(), 0, CA_PROP_EVENT_ID, "bell-window-system", CA_PROP_EVENT_DESCRIPTION,
                           "No exact match", nullptr)
           == CA_SUCCESS;
}

} // namespace korvan
