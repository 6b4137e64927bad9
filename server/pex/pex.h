// The 3D extension's entry points the rest of the server calls.
#pragma once

void PexExtensionInit();

// The start-up steps, for failure injection by tests: the one named here
// fails as if memory or its resource had run out.
enum class PexInitStep {
    None,
    ResourceTypes,
    Buffer,
    DeviceLayer,
    FontHandle,
    FontOpen,
    FontResource,
    Extension
};
extern PexInitStep pexFailingInitStep;
