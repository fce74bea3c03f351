// React ships as CommonJS, so every module of ours that imports from it reaches its functions
// through a namespace object: each call becomes `(0,x.jsx)(…)` in the built files, some two
// thousand times over. The build points our own imports of `react` and `react/jsx-runtime`
// here instead (vite.config.ts), and this module hands the same functions out once as plain
// ES bindings (constants, so the bundler cannot see through them back to the namespace),
// which the bundler calls directly. It lives in the UI-library bundle beside React itself.
// Names our modules import from React must be listed here: the build fails on a missing one.
import * as React from 'react';
import * as Runtime from 'react/jsx-runtime';

export const jsx = Runtime.jsx;
export const jsxs = Runtime.jsxs;
export const Fragment = Runtime.Fragment;
export const Component = React.Component;
export const StrictMode = React.StrictMode;
export const Suspense = React.Suspense;
export const createContext = React.createContext;
export const lazy = React.lazy;
export const useCallback = React.useCallback;
export const useContext = React.useContext;
export const useEffect = React.useEffect;
export const useId = React.useId;
export const useMemo = React.useMemo;
export const useRef = React.useRef;
export const useState = React.useState;
