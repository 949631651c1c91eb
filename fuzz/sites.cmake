omt_fuzz_target(sites omt_fleet)
