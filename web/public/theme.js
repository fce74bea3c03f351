// Paints the splash in the reader's theme before the body is parsed; theme.ts decides alike.
(function(){var w=window,t=null,d=false;try{t=w.localStorage.getItem('vy:theme')}catch(e){}if(t!=='day'&&t!=='night'){try{d=w.matchMedia('(prefers-color-scheme: dark)').matches===true}catch(e){}t=d?'night':'day'}document.documentElement.setAttribute('data-theme',t)})();
