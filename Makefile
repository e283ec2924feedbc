# Set-up, build, run and test on a Debian machine.
BUILD ?= build
JOBS ?= $(shell nproc)
# Extra options of scripts/dependencias.sh (--obs: OBS Studio for its smoke test).
DEPS_OPCIONES ?=

.PHONY: all deps build run test bench clean

all: build

deps:
	@bash scripts/dependencias.sh $(DEPS_OPCIONES)

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd $(BUILD) && ./kestrin

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

bench: build
	$(BUILD)/bancos

clean:
	rm -rf $(BUILD)
