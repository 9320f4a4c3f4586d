// The module fixture of tests/module (COM, pomrel.so loaded by path, the
// live-object count checked), with both channels written to /dev/null: the
// lines of hundreds of decoders would fill the tests' output.
#pragma once

#include <stdlib.h>

#include "../module/ModuleLibraries.h"

class QuietModuleFixture : public ModuleFixture {
  protected:
    void SetUp() override {
        setenv("ZEMBLO_FILE", "/dev/null", 1);
        setenv("IVOLOG_FILE", "/dev/null", 1);
        ModuleFixture::SetUp();
    }
};
