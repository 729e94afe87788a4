// The tool page. A plain stand-in until its own page is written.
import { initLanguage } from './i18n';

initLanguage();
