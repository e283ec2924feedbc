# Set-up, build, run and test on a Debian machine.
BUILD ?= build
JOBS ?= $(shell nproc)
# The program's folder: make install puts the program and its data files
# there, and make run starts it from there.
PREFIX ?= $(HOME)/.local/share/kestrin
# Extra options of scripts/dependencias.sh for the tests (--obs: OBS Studio
# for its smoke test).
DEPS_OPCIONES ?=
# Extra options for CMake's first configuration of $(BUILD).
CMAKE_OPCIONES ?=

.PHONY: all deps deps-pruebas con-pruebas build install run test bench clean

all: build

# What building and running need.
deps:
	@bash scripts/dependencias.sh

# That and what the tests add.
deps-pruebas:
	@bash scripts/dependencias.sh --pruebas $(DEPS_OPCIONES)

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_OPCIONES)

# The program and its data files only: no test, sanitizer or benchmark target.
build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target kestrin datos

install: build
	cmake --install $(BUILD) --prefix "$(PREFIX)"

run: install
	cd "$(PREFIX)" && ./kestrin

# Configured again: a build folder made before the tests' packages were
# there gets the tests, and the project's own checks treat warnings as errors
# (a build only for running does not).
con-pruebas: deps-pruebas $(BUILD)/build.ninja
	cmake -S . -B $(BUILD) -DKESTRIN_WERROR=ON

# Everything, then every test.
test: con-pruebas
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

bench: con-pruebas
	cmake --build $(BUILD) -j $(JOBS) --target bancos
	$(BUILD)/bancos

clean:
	rm -rf $(BUILD)
