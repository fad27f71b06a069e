# The project's entry points; every target sets up what it needs first.
.PHONY: run test asan tsan bench build fuzz soak

run:
	scripts/run

test:
	scripts/test

asan:
	scripts/test --asan

tsan:
	scripts/test --tsan

bench:
	scripts/bench

build:
	scripts/build

fuzz:
	scripts/fuzz

soak:
	scripts/soak
