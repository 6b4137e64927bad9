# make run  : release build in build/, staged root in build/root, server on :1
#             (its lock file and log go to $TMP; $TMPDIR, else /tmp, when unset)
# make test : install what the tests need, sanitizer build in build-asan/, ctest
# make format: rewrite the C++ files as .clang-format has them
ARGS ?= :1
JOBS ?= $(shell nproc)
DEBS := cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev \
        python3 python3-xlib python3-pytest zlib1g-dev libpng-dev \
        clang libclang-rt-14-dev clang-format
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: run build test deps asan clean format

build:
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DXC_TESTS=OFF
	cmake --build build -j $(JOBS)

run: deps build
	X11ROOT=build/root build/server/Xcorvane $(ARGS)

deps:
	@missing=""; for p in $(DEBS); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing || \
	  { $(SUDO) apt-get update && $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing; }; \
	fi

asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DXC_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)

test: asan
	cd build-asan && ctest --output-on-failure -j $(JOBS) --timeout 900

# Rewrites every tracked C++ file as .clang-format has it (make test checks).
format:
	git ls-files -- '*.cc' '*.h' | xargs clang-format -i --style=file

clean:
	rm -rf build build-asan
