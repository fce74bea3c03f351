import { describe, expect, test } from 'vitest';
import { statusForFailure, type AuthStatus } from '../../src/data/auth';
import { gateDecision } from '../../src/app/gate';
import { ApiError } from '../../src/data/api';
import { routeId } from '../../src/features/reader/route-id';

describe('sign-in gate', () => {
  const cases: Array<[AuthStatus, string, string]> = [
    ['checking', '/me', 'splash'],
    ['checking', '/', 'splash'],
    ['checking', '/welcome', 'render'],
    ['checking', '/extension/connect', 'render'],
    ['anonymous', '/shelf', 'welcome'],
    ['anonymous', '/read/123', 'welcome'],
    ['anonymous', '/sample', 'render'],
    ['anonymous', '/extension', 'render'],
    ['anonymous', '/welcome/', 'welcome'],
    ['anonymous', '/extension/other', 'welcome'],
    ['ready', '/me', 'render'],
    ['offline', '/shelf', 'render'],
    ['offline', '/welcome', 'render'],
  ];
  test.each(cases)('%s at %s: %s', (status, path, decision) => {
    expect(gateDecision(status, path)).toBe(decision);
  });

  test.each([
    [new ApiError('AUTH_REQUIRED', 401), 'anonymous'],
    [new ApiError('NETWORK_ERROR', 0), 'offline'],
    [new ApiError('REQUEST_FAILED', 500), 'offline'],
    [new Error('401'), 'offline'],
  ])('a failed refresh with %o gives %s', (err, status) => {
    expect(statusForFailure(err)).toBe(status);
  });
});

describe('route ids', () => {
  test.each([
    ['7301234567890', '7301234567890'],
    ['.', null],
    ['..', null],
    ['', null],
    [undefined, null],
    ['...', '...'],
    ['sl-abc', 'sl-abc'],
  ])('%j gives %j', (raw, id) => {
    expect(routeId(raw)).toBe(id);
  });
});
