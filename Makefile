# Front door: every target sets up what is missing, then builds with CMake.
PRESET ?= default
BUILD := build/$(PRESET)

.PHONY: setup configure build run test test-sanitize bench fuzz clean

setup:
	@bash cmake/setup.sh

# The root link lets clangd find the compile commands of the default build.
configure: setup
	@test -f $(BUILD)/build.ninja || cmake --preset $(PRESET)
	@test -e compile_commands.json || ln -s build/default/compile_commands.json .

build: configure
	@cmake --build --preset $(PRESET)

run: build
	@$(BUILD)/yennor/host/yennor-run $(BUILD)/sys/corvane

test: build
	@ctest --preset $(PRESET)

test-sanitize:
	@$(MAKE) --no-print-directory test PRESET=sanitize

bench: build
	@$(BUILD)/bench/yennor-bench $(BUILD)

fuzz: build
	@bash tests/fuzz/run.sh $(BUILD)

clean:
	rm -rf build
