// React ships as CommonJS, so a module of ours that imports from it reaches each of its
// functions through a namespace object: every hook call became `(0,x.useState)(…)` in the
// built files, and every element `(0,x.jsx)(…)`, some two thousand times over. The build
// (vite.config.ts) points our own imports of `react`, `react-dom` and `react-dom/client` here
// instead, and compiles our JSX to calls of the `createElement` below, so the functions are
// handed out once as plain ES bindings (constants, so that the bundler cannot see through
// them back to the namespace) and called directly. This module lives in the UI-library bundle
// beside React itself. A name our modules import from React must be listed here: the build
// fails on a missing one.
import * as React from 'react';
import * as Dom from 'react-dom';
import * as DomClient from 'react-dom/client';

export const createElement = React.createElement;
export const Fragment = React.Fragment;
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
export const createPortal = Dom.createPortal;
export const createRoot = DomClient.createRoot;
