omt_fuzz_target(reply omt_codec)
