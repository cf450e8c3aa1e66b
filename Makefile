# Front door: every target sets up what is missing, then builds with CMake.
PRESET ?= default
BUILD := build/$(PRESET)
# make run IMAGE=path ARGS='--msg 0x40000000 --trace'
IMAGE ?= $(BUILD)/sys/corvane
ARGS ?=
JOBS := $(shell nproc)

.PHONY: setup configure build run test test-sanitize coverage bench fuzz fuzz-image clean

setup:
	@bash cmake/setup.sh

# The root link lets clangd find the compile commands of the preset in use.
configure: setup
	@test -f $(BUILD)/build.ninja || cmake --preset $(PRESET)
	@ln -sfn $(BUILD)/compile_commands.json compile_commands.json

build: configure
	@cmake --build --preset $(PRESET)

run: build
	@$(BUILD)/yennor/host/yennor-run $(ARGS) $(IMAGE)

test: build
	@ctest --preset $(PRESET) --parallel $(JOBS)

test-sanitize:
	@$(MAKE) --no-print-directory test PRESET=sanitize

# The image tests, each run adding to one tracefile, rendered as HTML.
coverage:
	@$(MAKE) --no-print-directory build PRESET=coverage
	@bash cmake/coverage_report.sh build/coverage

bench: build
	@$(BUILD)/bench/yennor-bench $(BUILD)

fuzz: build
	@bash tests/fuzz/run.sh $(BUILD)

# yennor-fuzz on corvane for FUZZ_SECONDS (default 60), from its own seed
# corpus; fails on a finding. Not part of `make test`.
FUZZ_SECONDS ?= 60
fuzz-image: build
	@rm -rf $(BUILD)/fuzz-image && mkdir -p $(BUILD)/fuzz-image/corpus
	@cp tests/fuzz/corpus/corvane/*.json $(BUILD)/fuzz-image/corpus/
	@$(BUILD)/yennor/host/yennor-fuzz --max-time $(FUZZ_SECONDS) --jobs 4 \
	  --corpus $(BUILD)/fuzz-image/corpus \
	  --findings $(BUILD)/fuzz-image/findings $(IMAGE)

clean:
	rm -rf build
