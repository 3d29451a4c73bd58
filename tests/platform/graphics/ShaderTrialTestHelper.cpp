// Test programs lie beside no bundle: they run the shader trial's helper the build made. Only
// test programs define this; the module runs nothing but the helper beside it.
extern "C" const char* kelpaShaderTrialTestHelper()
{
    return KELPA_SHADER_TRIAL_HELPER;
}
