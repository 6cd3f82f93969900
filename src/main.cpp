// kavsite: builds a static website from a folder of KAV documents.
#include "base/arena.h"
#include "base/entry.h"
#include "base/os.h"
#include "base/string.h"
#include "driver/build.h"
#include "driver/build_state.h"
#include "driver/site_new.h"

int main(int argc, char** argv) {
    // The main thread's context lives in this frame for the whole process.
    ThreadContext ctx = thread_context_create();
    ctx.is_main_thread = 1;
    thread_context_set(&ctx);
    os_set_thread_name("[Main Thread]");

    Arena* arena = ctx.scratch[0];
    StringList arguments = os_arguments(arena, argc, argv);
    int status = 0;
    if (arguments.first && string_equal(arguments.first->string, S("new"))) {
        // "kavsite new DIR" makes a site to start from; it builds nothing.
        status = site_new_main(arena, arguments);
    } else {
        OptionTable options = options_parse(arena, arguments);
        status = build_read_settings_file(arena, &options) ? build_main(&options) : 2;
    }

    console_flush();
    thread_context_release(&ctx);
    return status;
}
