#pragma once
// The executable and its two modules are one set, built together: each carries the set's build
// id (QV_BUILD_ID, "<version>+<stamp>", set by the build) behind this marker, so that the
// program can read a module's id from its file without loading it.

#define QV_BUILD_ID_MARKER "quorvane-build-id:"

// Defines a module's id, marker included, as the exported symbol qv_build_id, which the linker
// keeps; written `QV_MODULE_BUILD_ID;` at file scope.
#define QV_MODULE_BUILD_ID                                                                         \
    extern "C" __attribute__((visibility("default"), used)) const char qv_build_id[] =             \
        QV_BUILD_ID_MARKER QV_BUILD_ID
