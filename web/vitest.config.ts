import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['tests/unit/**/*.test.ts', 'tests/unit/**/*.test.tsx'],
    environment: 'node',
    // A bound for a test that hangs, not a measure of speed: on a loaded machine a fresh import
    // of the page modules or a pass over a 5 MB reply can take more than the default 5 s.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
