// The day / night switch of the public pages' headers. The root attribute is the truth: the
// shell or another tab may have switched it since this rendered.
import { useState } from 'react';
import { currentTheme, switchTheme, type Theme } from './theme';
import { Icon } from './icons';

export function ThemeSwitch() {
  const [theme, setTheme] = useState<Theme>(currentTheme);
  const toggle = () => setTheme(switchTheme());
  return (
    <button
      type="button"
      className="icon-btn"
      data-testid="theme-toggle"
      aria-label={theme === 'night' ? '切换到日间' : '切换到夜读'}
      title={theme === 'night' ? '日间' : '夜读'}
      onClick={toggle}
    >
      <Icon name={theme === 'night' ? 'sun' : 'moon'} size={17} />
    </button>
  );
}
