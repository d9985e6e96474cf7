# Thin front end over CMake. On a machine that has no make yet, ./run.sh and
# ./test.sh install it with the rest and then run `make run` and `make test`.
# Where make is there, these targets check the packages the same way: run as
# root they install the missing ones with apt-get first (the list lives in
# scripts/install-packages.sh).

# Build jobs (and test jobs of `make test`): the machine's cores; fewer with
# `make JOBS=4 ...` or `./test.sh JOBS=4`.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE_DIR := build
TEST_DIR := build-asan
FUZZ_DIR := build-fuzz
FUZZ_SECONDS ?= 60
QDV := $(RELEASE_DIR)/bin/qdv

.PHONY: all deps test-deps run test build build-run build-test bench fuzz package test-kernel clean

all: build

deps:
	@sh scripts/install-packages.sh

test-deps:
	@sh scripts/install-packages.sh test

# The release tree holds no tests: they are built and run in the test tree.
# `make build` builds all of the release (every program, the example POS
# programs, the benchmarks); `make run` and `make bench` only what they run.
RELEASE_CONFIGURE = cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DQDV_TESTS=OFF

build: deps
	$(RELEASE_CONFIGURE)
	cmake --build $(RELEASE_DIR) -j $(JOBS)

# What `make run` runs: qdv, the libraries it loads by name (the compiler,
# the interface library, the device service library, the USB transport and
# its virtual keyboard-hook service) and the virtual keyboard.
RUN_TARGETS := qdv qdvc32 qdvi32 qdvfunc qdvusb keyhook-virtual qdvvkbd

build-run: deps
	$(RELEASE_CONFIGURE)
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target $(RUN_TARGETS)

# The main job: compile every example keytable and show one of them, then
# take that one through the virtual keyboard: download it, show the
# keyboard's information, upload the keytable back and compare it with the
# file sent. The keyboard lives in a state file of the build folder, named by
# a qdv.ini written here, so the user's own keyboard state and settings are
# never touched.
RUN_DIR := $(RELEASE_DIR)/run
RUN_ENV := QDV_CONFIG="$(abspath $(RUN_DIR))/qdv.ini"
RUN_KEYTABLE := $(RELEASE_DIR)/keytables/pos_vb22.qdv
RUN_USB_KEYTABLE := $(RELEASE_DIR)/keytables/lang_us.qdv

run: build-run
	mkdir -p $(RELEASE_DIR)/keytables
	@set -e; for src in examples/*.qdf; do \
	  $(QDV) compile "$$src" -o "$(RELEASE_DIR)/keytables/$$(basename "$${src%.*}").qdv" \
	    --listing "$(RELEASE_DIR)/keytables/$$(basename "$${src%.*}").out"; \
	done
	$(QDV) dump $(RUN_KEYTABLE)
	@mkdir -p $(RUN_DIR)
	@rm -f $(RUN_DIR)/vkbd.state $(RUN_DIR)/uploaded.qdv $(RUN_DIR)/uploaded-usb.qdv
	@printf '[hardware]\nbackend=virtual\n[vkbd]\nstate=%s\n' "$(abspath $(RUN_DIR))/vkbd.state" \
	  > $(RUN_DIR)/qdv.ini
	@echo "== download $(RUN_KEYTABLE) into the virtual keyboard ($(RUN_DIR)/vkbd.state)"
	$(RUN_ENV) $(QDV) download $(RUN_KEYTABLE)
	@echo "== the keyboard's information"
	$(RUN_ENV) $(QDV) info
	@echo "== upload the keytable back"
	$(RUN_ENV) $(QDV) upload $(RUN_DIR)/uploaded.qdv
	@echo "== compare it with the file sent"
	cmp $(RUN_KEYTABLE) $(RUN_DIR)/uploaded.qdv
	@echo "the keytable read back equals the one sent"
	@echo "== download $(RUN_USB_KEYTABLE) over USB (the USB transport and the keyboard-hook service)"
	$(RUN_ENV) $(QDV) download --interface USB $(RUN_USB_KEYTABLE)
	@echo "== upload it back over AT"
	$(RUN_ENV) $(QDV) upload --interface AT $(RUN_DIR)/uploaded-usb.qdv
	cmp $(RUN_USB_KEYTABLE) $(RUN_DIR)/uploaded-usb.qdv
	@echo "the keytable sent over USB and read back over AT equals the one sent"

build-test: test-deps
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DQDV_SANITIZE=ON -DQDV_BENCH=OFF
	cmake --build $(TEST_DIR) -j $(JOBS)

test: build-test
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)

# The transfer benchmark's cases at the wire's pace take a few minutes, one
# of them (an upload over AT at real time) about a minute and a half. The
# benchmarks bring what they run as their dependencies.
BENCH_TARGETS := qdv_bench process_bench qdv_transfer_bench pos_latency_bench idle_wakeup_bench

bench: deps
	$(RELEASE_CONFIGURE) -DQDV_BENCH=ON
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target $(BENCH_TARGETS)
	$(RELEASE_DIR)/bin/qdv_bench
	$(RELEASE_DIR)/bin/process_bench
	$(RELEASE_DIR)/bin/qdv_transfer_bench
	$(RELEASE_DIR)/bin/pos_latency_bench
	$(RELEASE_DIR)/bin/idle_wakeup_bench

# A time-boxed fuzzing run of each target with libFuzzer (Debian's clang).
fuzz:
	@sh scripts/install-packages.sh fuzz
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DQDV_FUZZ=ON -DQDV_TESTS=OFF -DQDV_BENCH=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	@set -e; for t in compile_fuzzer dump_fuzzer hook_fuzzer reply_fuzzer firmware_fuzzer; do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$t; \
	  $(FUZZ_DIR)/bin/$$t -max_total_time=$(FUZZ_SECONDS) $(FUZZ_DIR)/corpus/$$t fuzz/corpus/$$t; \
	done

# The Debian packages of the install rules (packaging/CMakeLists.txt): a
# release build of its own without tests or benchmarks, so nothing of the
# test build can go in, compiled as Debian compiles a package (the flags of
# dpkg-buildflags with every hardening feature, and -g for the debug symbol
# packages). Then packaging/package-and-check.sh makes the packages with
# CPack and checks them: each holds exactly its files, the unpacked qdv
# compiles, downloads and reads back an example, and, as root, the packages
# are installed into a fresh minimal Debian 12 root with apt-get, checked
# with lintian, walked through as a till uses them and purged without a
# trace (packaging/check-installed.sh; the root and the packages it fetches
# are kept in build-package/installed-check/).
# The packages: build-package/package/qdv_<version>_<arch>.deb and the rest.
PACKAGE_DIR := build-package
DEB_FLAG = $$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get $(1))

package:
	@sh scripts/install-packages.sh package
	cmake -S . -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQDV_TESTS=OFF -DQDV_BENCH=OFF \
	  -DCMAKE_C_FLAGS="$(call DEB_FLAG,CFLAGS) $(call DEB_FLAG,CPPFLAGS)" \
	  -DCMAKE_CXX_FLAGS="$(call DEB_FLAG,CXXFLAGS) $(call DEB_FLAG,CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(call DEB_FLAG,LDFLAGS)" \
	  -DCMAKE_SHARED_LINKER_FLAGS="$(call DEB_FLAG,LDFLAGS)" \
	  -DCMAKE_MODULE_LINKER_FLAGS="$(call DEB_FLAG,LDFLAGS)"
	cmake --build $(PACKAGE_DIR) -j $(JOBS)
	sh packaging/package-and-check.sh --installed $(PACKAGE_DIR)

# The tool set on a real Linux kernel (tests/kernel/README.md): the package
# and its release build, booted into virtual machines that run Debian 12's
# own kernel, one scenario each. The kernel, its userio driver and the
# guests' Debian root are fetched and built once into build/kernel-test/
# (the root needs root: debootstrap). KERNEL_TESTS=name... runs those only;
# KERNEL_JOBS guests at a time (4).
KERNEL_TESTS ?=
KERNEL_JOBS ?= 4

test-kernel:
	@sh scripts/install-packages.sh kernel
	$(MAKE) package
	KT_JOBS=$(KERNEL_JOBS) tests/kernel/run_kernel_tests.sh $(KERNEL_TESTS)

clean:
	rm -rf $(RELEASE_DIR) $(TEST_DIR) $(FUZZ_DIR) $(PACKAGE_DIR)
