# make test  - installs missing packages, builds into build/ and runs every test
# make demo  - builds and runs the sample report
# make test-sanitize - the same tests under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)
# make screenshots - PNGs of the designer's windows on the sample form (build/screenshots/)
# make install [PREFIX=/usr/local] - builds and installs (DESTDIR is honoured)
# make package - the Debian packages of the build, in $(BUILD)/packages/
# make fuzz  - builds the libFuzzer targets with clang into build-fuzz/ and runs each for
#              FUZZ_SECONDS seconds (600 by default; FUZZ_TARGETS to run some only)

BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc)

.PHONY: all deps configure build test demo test-sanitize screenshots fuzz fuzz-build clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize:
	@$(MAKE) --no-print-directory test BUILD=build-asan BUILD_TYPE=Debug CMAKE_ARGS=-DBRELIX_SANITIZE=ON

# The sample report: examples/sales/sales.form reads build/sales.db (its FileName is relative to
# the form's folder: ../../build/sales.db), which is built here from the committed SQL; the report
# goes to $(BUILD)/sales-report.xlsx.
DEMO_DB     = build/sales.db
DEMO_REPORT = $(BUILD)/sales-report.xlsx

# Only the command is built for the demo.
demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target brelix -- --no-print-directory
	@mkdir -p $(dir $(DEMO_DB))
	@rm -f $(DEMO_DB).new
	@sqlite3 -bail $(DEMO_DB).new < examples/sales/sales.sql
	@mv $(DEMO_DB).new $(DEMO_DB)
	@$(BUILD)/brelix run examples/sales/sales.form -o $(DEMO_REPORT)
	@echo "$(abspath $(DEMO_REPORT))"

# The designer's windows on the sample form as PNG files in build/screenshots/ (widget grabs on
# Qt's offscreen platform): the main window with the inspector, a module window, the collection
# editor, the progress window, the SQL editor, and the template editor on the sample template in
# both modes with the band overlay.
SCREENSHOTS = build/screenshots

screenshots: build
	@QT_QPA_PLATFORM=offscreen $(BUILD)/designer/designer_screenshots examples/sales/sales.form $(SCREENSHOTS)

# The fuzz targets of fuzz/ (one per parser), built with clang, libFuzzer, ASan and UBSan in their
# own build folder without the designer; fuzz/run.sh runs them one after the other.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_TARGETS ?=

fuzz-build: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRELIX_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) -- --no-print-directory

fuzz: fuzz-build
	@FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_TARGETS)

# The command, the designer, the libraries, headers, CMake package and pkg-config file (see
# cmake/BrelixInstall.cmake); the installed tree may be moved.
PREFIX ?= /usr/local
.PHONY: install package

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# Debian packages with CPack: libbrelix<version>, libbrelix-dev, brelix, brelix-designer.
package: build
	@cd $(BUILD) && cpack -G DEB

clean:
	rm -rf build build-asan build-fuzz
