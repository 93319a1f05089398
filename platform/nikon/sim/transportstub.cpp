// The simulated transport module: the layer only loads it; nothing calls into it.
extern "C" __attribute__((visibility("default"))) int NkTransportVersion()
{
    return 1;
}
